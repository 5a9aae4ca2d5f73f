#include "config/config_file.h"

#include "platform/dos.h"

bool ProbeConfig() {
    ShortText record;
    OpenRecords(ConfigName);
    ReadRecord(record);
    CloseRecords();
    return TakeIoError() == 0;
}

void WriteConfig(const ShortText& savesPath, const ShortText& startDir) {
    CreateRecords(ConfigName);
    WriteRecord(savesPath);
    WriteRecord(startDir);
    CloseRecords();
}

void DiscardConfig() {
    u16 pending = PendingIoError;
    PendingIoError = 0;
    OpenRecords(ConfigName);
    bool writable = PendingIoError == 0;
    CloseRecords();
    if (writable) DeleteFile(ConfigName);
    PendingIoError = pending;
}
