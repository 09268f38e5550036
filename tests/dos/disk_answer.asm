; DISKANS.COM, a resident helper of the DOSBox tests: it hooks the BIOS
; disk service (interrupt 13h) and answers the call AX = 50FDh, which the
; BIOS does not offer, with AX = FD50h, as the memory scan's second probe
; looks for; every other call goes on to the BIOS.
        bits 16
        cpu 8086
        org 100h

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
        mov     ax, 3513h
        int     21h
        mov     [old_disk], bx
        mov     [old_disk+2], es
        mov     dx, disk_hook
        mov     ax, 2513h
        int     21h
        mov     dx, (install - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
