; DISKREGS.COM, a resident helper of the DOSBox tests: a caller of the BIOS
; disk service (interrupt 13h) from inside DOS, and a handler under the
; program's own on the vector, with every register of each call in view.
;
; Its interrupt-13h hook, installed before ZUB, is the handler ZUB's own
; goes on to. It keeps the registers it is given (AX BX CX DX SI DI BP DS
; ES and the FLAGS the interrupt stacked) and answers as an extended BIOS
; does the extensions check (41h) and the extended drive parameters (48h,
; into the table at DS:SI), and a resident program's check (AX = 50FEh)
; with an answer in every register and the carry set; everything else goes
; on to DOSBox's BIOS.
;
; Its interrupt-21h hook, after the first set-attributes call (4301h), when
; ZUB's handler sits on the vector, makes the calls of the probe table
; through interrupt 13h, each with every register set, and writes to
; D:\DISKREGS.BIN for each: the registers it set, those the hook was given
; and those the call returned (10 words each, in that order), then the
; 48h table.
        bits 16
        cpu 386
        org 100h

%include "resident.inc"

        jmp     install

REGISTERS       equ 10                  ; ax bx cx dx si di bp ds es flags
RECORD_BYTES    equ 2 * REGISTERS
PROBES          equ 4

old_dos:        dd 0
old_disk:       dd 0
probed:         db 0
file_name:      db "D:\DISKREGS.BIN", 0

probes:
;          ax     bx     cx     dx     si     di     bp     ds     es     flags
        dw 4100h, 55AAh, 0C1C1h, 0080h, 5151h, 0D1D1h, 0B1B1h, 1D1Dh, 0E1E1h, 0201h
        dw 4800h, 0B2B2h, 0C2C2h, 0080h, table, 0D2D2h, 0B2B2h, 0,    0E2E2h, 0200h
        dw 0800h, 0B3B3h, 0C3C3h, 0080h, 5353h, 0D3D3h, 0B3B3h, 1D3Dh, 0E3E3h, 0200h
        dw 50FEh, 0B4B4h, 0C4C4h, 0D4D4h, 5454h, 0D4D4h, 0B4B4h, 1D4Dh, 0E4E4h, 0200h
PROBE_DS_48H    equ probes + RECORD_BYTES + 14  ; the helper's own segment

seen:           times REGISTERS dw 0
returned:       times REGISTERS dw 0
results:        times PROBES * 3 * REGISTERS dw 0
table:          dw 1Ah                  ; the size the caller gives
                times 24 db 0
RESULT_BYTES    equ $ - results

; --- The handler under ZUB's ------------------------------------------------
disk_hook:
        mov     [cs:seen+0], ax
        mov     [cs:seen+2], bx
        mov     [cs:seen+4], cx
        mov     [cs:seen+6], dx
        mov     [cs:seen+8], si
        mov     [cs:seen+10], di
        mov     [cs:seen+12], bp
        mov     [cs:seen+14], ds
        mov     [cs:seen+16], es
        push    bp
        mov     bp, sp
        push    word [bp+6]             ; the FLAGS the interrupt stacked
        pop     word [cs:seen+18]
        pop     bp
        cmp     ah, 41h
        je      .extensions
        cmp     ah, 48h
        je      .parameters
        cmp     ax, 50FEh
        je      .resident
        jmp     far [cs:old_disk]
.extensions:
        cmp     bx, 55AAh
        jne     .refused
        test    dl, 80h
        jz      .refused
        mov     ah, 21h                 ; version 1.1
        mov     bx, 0AA55h
        mov     cx, 0001h               ; the fixed-disk access subset (42h-44h, 47h, 48h)
        jmp     .succeeded
.parameters:
        cmp     word [si], 1Ah
        jb      .refused
        mov     dword [si+4], 8         ; cylinders
        mov     dword [si+8], 16        ; heads
        mov     dword [si+12], 63       ; sectors a track
        mov     dword [si+16], 8 * 16 * 63
        mov     dword [si+20], 0
        mov     word [si+24], 512       ; bytes a sector
        mov     word [si+2], 0002h      ; the geometry is valid
        mov     ah, 0
        jmp     .succeeded
.resident:
        mov     ax, 0FE50h
        not     bx
        not     cx
        not     dx
        not     bp
        xchg    si, di
        push    ds
        push    es
        pop     ds
        pop     es
        jmp     .failed
.refused:
        mov     ah, 01h
.failed:
        push    bp
        mov     bp, sp
        or      byte [bp+6], 1
        pop     bp
        iret
.succeeded:
        push    bp
        mov     bp, sp
        and     byte [bp+6], 0FEh
        pop     bp
        iret

; --- The caller inside DOS ---------------------------------------------------
dos_hook:
        cmp     ax, 4301h
        je      .attributes
        jmp     far [cs:old_dos]
.attributes:
        pushf
        call    far [cs:old_dos]
        pushf                           ; DOS's answer, given back below
        cmp     byte [cs:probed], 0
        jne     .done
        mov     byte [cs:probed], 1
        pusha
        push    ds
        push    es
        call    run_probes
        call    write_results
        pop     es
        pop     ds
        popa
.done:
        popf
        retf    2                       ; with DOS's flags, not the caller's

; Each probe: its registers, the hook's view of them, the call's answer.
run_probes:
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     bx, probes
        mov     di, results
.next:
        mov     si, bx
        mov     cx, REGISTERS
        rep movsw
        push    di
        mov     di, seen
        mov     cx, REGISTERS
        xor     ax, ax
        rep stosw
        push    bx
        call    call_probe
        pop     bx
        pop     di
        mov     si, seen
        mov     cx, 2 * REGISTERS       ; seen, then returned
        rep movsw
        add     bx, RECORD_BYTES
        cmp     bx, probes + PROBES * RECORD_BYTES
        jb      .next
        ret

; Interrupt 13h with the registers of the probe at CS:BX; what comes back
; goes to `returned`, DS and ES back to CS.
call_probe:
        push    word [cs:bx+18]
        push    word [cs:bx+14]
        push    word [cs:bx+16]
        mov     ax, [cs:bx+0]
        mov     cx, [cs:bx+4]
        mov     dx, [cs:bx+6]
        mov     si, [cs:bx+8]
        mov     di, [cs:bx+10]
        mov     bp, [cs:bx+12]
        mov     bx, [cs:bx+2]
        pop     es
        pop     ds
        popf
        int     13h
        pushf
        push    es
        push    ds
        push    bp
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     di, returned
        mov     cx, REGISTERS
.store:
        pop     ax
        stosw
        loop    .store
        ret

write_results:
        mov     dx, file_name
        xor     cx, cx
        mov     ah, 3Ch
        pushf
        call    far [cs:old_dos]
        jc      .done
        mov     bx, ax
        mov     dx, results
        mov     cx, RESULT_BYTES
        mov     ah, 40h
        pushf
        call    far [cs:old_dos]
        mov     ah, 3Eh
        pushf
        call    far [cs:old_dos]
.done:
        ret

install:
        mov     [PROBE_DS_48H], cs
        HOOK_INTERRUPT 13h, old_disk, disk_hook
        HOOK_INTERRUPT 21h, old_dos, dos_hook
        STAY_RESIDENT
