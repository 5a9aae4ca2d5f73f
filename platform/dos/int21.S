# The raw MS-DOS services of platform/dos_backend.h through int 21h, as
# plain 16-bit code (see bios.S for the calling convention: arguments in
# AX, DX and CX, none on the stack). Each returns 0 or the DOS error code
# where platform/dos_backend.h says so.
    .code16
    .text

# Int 21h with the registers loaded (through the gate Dos, bios.S). CF clear: AX as DOS left it. CF set: AX
# the error code; a call failed by our critical-error handler comes back as
# 83 ("fail on int 24h") and is reported as 150 plus the critical error
# number instead, 152 for a drive that is not ready.
Call21:
    call    Dos
    jnc     1f
    cmpw    $83, %ax
    jne     2f
    movb    CriticalCode, %al
    xorb    %ah, %ah
    addw    $150, %ax
2:  stc
1:  ret
    .size   Call21, . - Call21

# Call21, then AX 0 on success.
Status21:
    call    Call21
    jc      1f
    xorw    %ax, %ax
1:  ret
    .size   Status21, . - Status21

# u8 DosCurrentDrive(): 19h.
    .globl _Z15DosCurrentDrivev
_Z15DosCurrentDrivev:
    movb    $0x19, %ah
    jmp     Dos
    .size   _Z15DosCurrentDrivev, . - _Z15DosCurrentDrivev

# void DosSelectDrive(u8 drive): 0Eh.
    .globl _Z14DosSelectDriveh
_Z14DosSelectDriveh:
    movb    %al, %dl
    movb    $0x0E, %ah
    jmp     Dos
    .size   _Z14DosSelectDriveh, . - _Z14DosSelectDriveh

# void DosDiskFree(u8 drive, DiskSpace& space): 36h, the three figures
# into the record in the order of platform/dos_backend.h.
    .globl _Z11DosDiskFreehR9DiskSpace
_Z11DosDiskFreehR9DiskSpace:
    pushw   %bx
    pushw   %si
    movw    %dx, %si
    movb    %al, %dl
    movb    $0x36, %ah
    call    Dos
    movw    %ax, (%si)
    movw    %bx, 2(%si)
    movw    %cx, 4(%si)
    popw    %si
    popw    %bx
    ret
    .size   _Z11DosDiskFreehR9DiskSpace, . - _Z11DosDiskFreehR9DiskSpace

# u16 DosGetCurrentDir(u8 drive, char* path): 47h.
    .globl _Z16DosGetCurrentDirhPc
_Z16DosGetCurrentDirhPc:
    pushw   %si
    movw    %dx, %si
    movb    %al, %dl
    movb    $0x47, %ah
    call    Status21
    popw    %si
    ret
    .size   _Z16DosGetCurrentDirhPc, . - _Z16DosGetCurrentDirhPc

# u16 DosChangeDir(path), DosMakeDir(path), DosRemoveDir(path),
# DosDelete(path): 3Bh, 39h, 3Ah, 41h.
    .globl _Z12DosChangeDirPKc, _Z10DosMakeDirPKc, _Z12DosRemoveDirPKc, _Z9DosDeletePKc
_Z12DosChangeDirPKc:
    movb    $0x3B, %cl
    jmp     1f
    .size   _Z12DosChangeDirPKc, . - _Z12DosChangeDirPKc
_Z10DosMakeDirPKc:
    movb    $0x39, %cl
    jmp     1f
    .size   _Z10DosMakeDirPKc, . - _Z10DosMakeDirPKc
_Z12DosRemoveDirPKc:
    movb    $0x3A, %cl
    jmp     1f
    .size   _Z12DosRemoveDirPKc, . - _Z12DosRemoveDirPKc
_Z9DosDeletePKc:
    movb    $0x41, %cl
1:  movw    %ax, %dx
    movb    %cl, %ah
    call    Status21
    ret
    .size   _Z9DosDeletePKc, . - _Z9DosDeletePKc

# u16 DosRename(const char* from, const char* to): 56h, the new name in
# ES:DI (ES is DS in a .COM program), then 0Dh (DosDiskReset) keeping the
# result, so that the new name is on the disk before the program says so.
    .globl _Z9DosRenamePKcS0_
_Z9DosRenamePKcS0_:
    pushw   %di
    movw    %dx, %di
    movw    %ax, %dx
    movb    $0x56, %ah
    call    Status21
    popw    %di
    .size   _Z9DosRenamePKcS0_, . - _Z9DosRenamePKcS0_
# void DosDiskReset(): 0Dh, keeping AX. DOS writes every buffer it holds
# (data, FAT and directory sectors) to its disks, and the write-behind disk
# caches write what they hold too (the MS-DOS Tech Help Manual, "DOS Fn
# 0dH": "All MS-DOS tools that buffer I/O data will honor this function,
# including the SmartDrv disk cache and caching performed by DoubleSpace").
# A close, 68h (commit, DOS 3.3+) or the close of a duplicate handle (45h,
# the commit before 3.3) only hand the buffers to the disk driver, in front
# of which such a cache sits (the same, "DOS Fn 68H": "This does NOT flush
# the Smartdrv cache buffers"). 0Dh is in every DOS from 1.0 and takes no
# handle, so one call serves every version.
    .globl _Z12DosDiskResetv
_Z12DosDiskResetv:
    pushw   %ax
    movb    $0x0D, %ah
    call    Dos
    popw    %ax
    ret
    .size   _Z12DosDiskResetv, . - _Z12DosDiskResetv

# u16 DosOpen(const char* path, u8 accessMode, u16& handle): 3Dh.
# u16 DosCreate(const char* path, u16& handle): 3Ch, normal attributes.
# u16 DosCreateTemp(char* path, u16& handle): 5Ah, DOS appends the name.
    .globl _Z7DosOpenPKchRt, _Z9DosCreatePKcRt, _Z13DosCreateTempPcRt
_Z7DosOpenPKchRt:
    xchgw   %ax, %dx
    movb    $0x3D, %ah
    jmp     2f
    .size   _Z7DosOpenPKchRt, . - _Z7DosOpenPKchRt
_Z13DosCreateTempPcRt:
    movb    $0x5A, %cl
CreateFile:
    xchgw   %ax, %dx
    xchgw   %ax, %cx
    movb    %al, %ah
    # now AH the function, DX the path, CX the handle's address
2:  pushw   %bx
    movw    %cx, %bx
    xorw    %cx, %cx
    call    Call21
    jc      3f
    movw    %ax, (%bx)
    xorw    %ax, %ax
3:  popw    %bx
    ret
    .size   _Z13DosCreateTempPcRt, . - _Z13DosCreateTempPcRt

# u16 DosRead(u16 handle, void* buffer, u16& count): 3Fh.
# u16 DosWrite(u16 handle, const void* buffer, u16& count): 40h.
# count: the bytes to move, and on return the bytes moved (0 on failure).
    .globl _Z7DosReadtPvRt, _Z8DosWritetPKvRt
_Z7DosReadtPvRt:
    pushw   %bx
    movw    %ax, %bx
    movb    $0x3F, %ah
    jmp     1f
    .size   _Z7DosReadtPvRt, . - _Z7DosReadtPvRt
_Z8DosWritetPKvRt:
    pushw   %bx
    movw    %ax, %bx
    movb    $0x40, %ah
1:  pushw   %si
    movw    %cx, %si
    movw    (%si), %cx
    movw    $0, (%si)
    call    Call21
    jc      2f
    movw    %ax, (%si)
    xorw    %ax, %ax
2:  popw    %si
    popw    %bx
    ret
    .size   _Z8DosWritetPKvRt, . - _Z8DosWritetPKvRt

# u16 DosClose(u16 handle): 3Eh.
    .globl _Z8DosCloset
_Z8DosCloset:
    pushw   %bx
    movw    %ax, %bx
    movb    $0x3E, %ah
    call    Status21
    popw    %bx
    ret
    .size   _Z8DosCloset, . - _Z8DosCloset

# In a section of its own: only the test tools create a file by name, and
# the linker leaves it out of INSTALL.COM.
    .section .text.DosCreate, "ax"
_Z9DosCreatePKcRt:
    movb    $0x3C, %cl
    jmp     CreateFile
    .size   _Z9DosCreatePKcRt, . - _Z9DosCreatePKcRt

    .section .note.GNU-stack, "", @progbits
