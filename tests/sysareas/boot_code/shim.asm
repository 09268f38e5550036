; A test boot sector that watches another one: it moves itself to 9000:0000,
; mirrors every character written through the BIOS teletype (interrupt 10h,
; function 0Eh) to port E9h, and ends the emulator when the watched code
; waits for a key (interrupt 16h: "[key]", status 3), gives up the start
; (interrupt 18h: "[int 18h]", status 5) or boots again (interrupt 19h:
; "[int 19h]", status 7). Then it loads the first sector of drive TARGET to
; 0000:7C00 and starts it with DL = TARGET.
;
; With -DNO_EXTENDED_READ it also answers the disk service's test for the
; extended read (41h) as a BIOS without one does.
;
; nasm -f bin -DTARGET=0x00 (a floppy) or -DTARGET=0x80 (the first hard disk)
bits 16
cpu 8086
org 0

SHIM_SEGMENT equ 0x9000

        cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ds, ax
        mov si, 0x7C00
        mov ax, SHIM_SEGMENT
        mov es, ax
        xor di, di
        mov cx, 256
        cld
        rep movsw
        jmp SHIM_SEGMENT:moved

moved:
        xor ax, ax
        mov ds, ax
        mov ax, [0x10 * 4]
        mov [cs:old_video], ax
        mov ax, [0x10 * 4 + 2]
        mov [cs:old_video + 2], ax
        mov word [0x10 * 4], video
        mov [0x10 * 4 + 2], cs
        mov word [0x16 * 4], keyboard
        mov [0x16 * 4 + 2], cs
        mov word [0x18 * 4], boot_failure
        mov [0x18 * 4 + 2], cs
        mov word [0x19 * 4], reboot
        mov [0x19 * 4 + 2], cs
%ifdef NO_EXTENDED_READ
        mov ax, [0x13 * 4]
        mov [cs:old_disk], ax
        mov ax, [0x13 * 4 + 2]
        mov [cs:old_disk + 2], ax
        mov word [0x13 * 4], disk
        mov [0x13 * 4 + 2], cs
%endif
        sti

        xor ax, ax
        mov es, ax
        mov bx, 0x7C00
        mov ax, 0x0201
        mov cx, 0x0001
        mov dx, TARGET
        int 0x13
        jc .failed
        jmp 0:0x7C00
.failed:
        mov si, read_failed
        call report_text
        mov al, 4
        jmp end_emulator

video:
        cmp ah, 0x0E
        jne .chain
        out 0xE9, al
.chain:
        jmp far [cs:old_video]

%ifdef NO_EXTENDED_READ
disk:
        cmp ah, 0x41
        je .absent
        jmp far [cs:old_disk]
.absent:
        mov ah, 0x01                  ; invalid function
        stc
        retf 2                        ; the flags of the caller, carry set

old_disk    dd 0
%endif

keyboard:
        mov si, key_text
        call report_text
        mov al, 1
        jmp end_emulator

boot_failure:
        mov si, int18_text
        call report_text
        mov al, 2
        jmp end_emulator

reboot:
        mov si, int19_text
        call report_text
        mov al, 3
        jmp end_emulator

old_video   dd 0
key_text    db "[key]", 0
int18_text  db "[int 18h]", 0
int19_text  db "[int 19h]", 0
read_failed db "[target unreadable]", 0

%include "report.inc"

        times 510 - ($ - $$) db 0
        dw 0xAA55
