; DISKANS.COM, a resident helper of the DOSBox tests: it hooks the BIOS
; disk service (interrupt 13h) and answers the call AX = 50FDh, which the
; BIOS does not offer, with AX = FD50h, as the memory scan's second probe
; looks for; every other call goes on to the BIOS.
        bits 16
        cpu 8086
        org 100h

%include "resident.inc"

        jmp     install

old_disk:       dd 0

disk_hook:
        cmp     ax, 50FDh
        jne     .bios
        mov     ax, 0FD50h
        iret
.bios:
        jmp     far [cs:old_disk]

install:
        HOOK_INTERRUPT 13h, old_disk, disk_hook
        STAY_RESIDENT
