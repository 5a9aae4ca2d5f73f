#include "config/config_file.h"

#include "platform/dos_services.h"

bool ProbeConfig() {
    ShortText record;
    OpenRecords(ConfigName);
    ReadRecord(record);
    CloseRecords();
    return TakeIoError() == 0;
}

bool WriteConfig(const ShortText& savesPath, const ShortText& startDir) {
    // The records go to a file of a name no other run can have, so that two
    // installers on one drive never write into the same file, and the
    // configuration's name only ever holds a file written whole. DOS appends
    // the name it makes to the directory.
    char temporary[3 + 13] = "C:\\";
    CreateTempRecords(temporary);
    WriteRecord(savesPath);
    WriteRecord(startDir);
    CloseRecords();
    if (PendingIoError == 0) {
        // DOS renames onto no existing name: the old file goes first.
        u16 code = DosDelete(ConfigName.Chars);
        if (code == FileNotFound) code = 0;  // there was none
        if (code == 0) code = DosRename(temporary, ConfigName.Chars);
        PendingIoError = code;
    }
    // "C:\" alone when the create failed: deleting it does nothing.
    if (PendingIoError != 0) DosDelete(temporary);
    return PendingIoError == 0;
}
