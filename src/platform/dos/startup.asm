; Start-up of ZUB.EXE and the few pieces that C++ cannot express: calls of
; software interrupts with every register given, far calls of an old
; interrupt vector, and the entry of the disk-service handler the program
; installs on interrupt 13h.
;
; Memory model: code in one segment (CS), data, bss and stack in the next
; (DS = ES = SS). The compiler's code addresses data as 32-bit offsets
; whose upper halves stay 0, so ESP is set in full.

        bits 16
        cpu 386

        extern ZubDosMain
        extern ZubDiskServiceEntry
        extern __bss_start
        extern __bss_words
        extern __stack_top
        extern __data_paragraphs

        global start
        global zub_data_segment
        global zub_disk_service_entry
        global zub_disk_chain
        global zub_disk_caller

; ---------------------------------------------------------------------------
        section .startup progbits alloc exec

start:
        cld
        call    check_386
        ; DOS has set SS:SP from the header: SS is the data segment.
        mov     ax, ss
        mov     ds, ax
        mov     [cs:code_data_segment], ax
        mov     bx, es                  ; the PSP
        mov     es, ax
        ; Zero the bss (it follows the data loaded from the file).
        mov     di, __bss_start
        mov     cx, __bss_words
        xor     ax, ax
        rep stosw
        mov     ax, ds
        mov     [zub_data_segment], ax
        mov     esp, __stack_top
        ; Keep only what the program occupies: PSP to the top of its stack.
        mov     ax, ds
        sub     ax, bx
        add     ax, __data_paragraphs
        mov     es, bx
        mov     bx, ax
        mov     ah, 4Ah
        int     21h
        mov     ax, ds
        mov     es, ax
        ; Ctrl-C never ends the program: its DOS handler only returns. A
        ; critical disk error fails the call instead of asking on the screen.
        push    ds
        mov     ax, cs
        mov     ds, ax
        mov     dx, ctrl_c_handler
        mov     ax, 2523h
        int     21h
        mov     dx, critical_error_handler
        mov     ax, 2524h
        int     21h
        pop     ds
        call    dword ZubDosMain
        mov     ax, 4C01h
        int     21h

ctrl_c_handler:
        iret

critical_error_handler:
        mov     al, 3
        iret

; A 386 or later: on an 8086 bits 12-15 of FLAGS stay set, on a 286 in real
; mode they stay clear.
check_386:
        pushf
        pop     ax
        mov     cx, ax
        and     ax, 0FFFh
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h
        je      .too_old
        mov     ax, cx
        or      ax, 0F000h
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 0F000h
        jz      .too_old
        push    cx
        popf
        ret
.too_old:
        push    cs
        pop     ds
        mov     dx, too_old_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

too_old_text:
        db      "ZUB needs an 80386 or later.", 13, 10, "$"

code_data_segment:
        dw      0

; The vector the program's disk handler was put over, and whether the
; handler is running: an interrupt 13h raised while it runs (a disk cache
; writing from a timer tick, say) goes straight on to that vector.
zub_disk_chain:
        dd      0
disk_handler_busy:
        db      0

; Where the registers of a caller of that handler lie in its frame (pushad,
; es, ds, ip, cs, flags), in the order of CallerRegisters.
caller_frame_slots:
        db      28, 16, 24, 20, 4, 0, 32, 40, 8, 34
CALLER_REGISTERS equ $ - caller_frame_slots

; ---------------------------------------------------------------------------
; void zub_int_XX(RealRegisters* r): loads AX, BX, CX, DX, SI, DI and ES
; from r, raises interrupt XX, stores them back with FLAGS. Interrupts 25h
; and 26h leave the caller's flags on the stack; they are dropped.
        section .text

%macro INTERRUPT_CALL 2
        global  zub_int_%1
zub_int_%1:
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     ebp, [esp+20]
        call    load_registers
        push    ebp
        int     %1
%if %2
        pushf
        pop     word [scratch_flags]
        add     sp, 2
%else
        pushf
        pop     word [scratch_flags]
%endif
        pop     ebp
        call    store_registers
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        o32 ret
%endmacro

        INTERRUPT_CALL 10h, 0
        INTERRUPT_CALL 11h, 0
        INTERRUPT_CALL 13h, 0
        INTERRUPT_CALL 15h, 0
        INTERRUPT_CALL 21h, 0
        INTERRUPT_CALL 25h, 1
        INTERRUPT_CALL 26h, 1

; void zub_far_interrupt(InterruptVector vector, CallerRegisters* r): a far
; call of the handler at vector (segment:offset) as an interrupt raised
; with every register of r reaches it: r's FLAGS stacked, IF and TF clear.
; Every register and FLAGS as the handler leaves them go back to r. The
; call keeps nothing outside its stack, so an interrupt 13h raised in the
; middle of it may make one of its own.
        global  zub_far_interrupt
zub_far_interrupt:
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     ebp, [esp+24]
        push    ebp
        push    dword [esp+24]          ; the vector
        push    word [ebp+14]           ; the FLAGS the interrupt stacks
        mov     ax, [ebp+14]
        and     ah, 0FCh                ; the interrupt clears IF and TF
        push    ax
        call    load_registers
        push    word [ebp+18]
        mov     bp, [ebp+16]
        pop     ds
        popf
        call    far [esp+2]
        pushf
        push    ds
        push    bp
        mov     bp, ss
        mov     ds, bp
        mov     ebp, [esp+10]           ; r, under BP, DS, FLAGS and the vector
        pop     word [ebp+16]
        pop     word [ebp+18]
        call    store_registers_but_flags
        pop     word [ebp+14]
        add     esp, 8
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        o32 ret

; RealRegisters at SS:EBP: ax bx cx dx si di es flags (16 bits each), and
; after them in CallerRegisters bp and ds.
load_registers:
        mov     ax, [ebp+12]
        mov     es, ax
        mov     ax, [ebp+0]
        mov     bx, [ebp+2]
        mov     cx, [ebp+4]
        mov     dx, [ebp+6]
        mov     si, [ebp+8]
        mov     di, [ebp+10]
        ret

; Called with the data segment in DS again; ES is set back to it. FLAGS
; come from scratch_flags, or are stored by the caller of
; store_registers_but_flags.
store_registers:
        push    word [scratch_flags]
        pop     word [ebp+14]
store_registers_but_flags:
        mov     [ebp+0], ax
        mov     [ebp+2], bx
        mov     [ebp+4], cx
        mov     [ebp+6], dx
        mov     [ebp+8], si
        mov     [ebp+10], di
        mov     ax, es
        mov     [ebp+12], ax
        mov     ax, ds
        mov     es, ax
        cld
        ret

; ---------------------------------------------------------------------------
; The program's handler on interrupt 13h. Whoever calls it (the program,
; DOS, a resident program), it switches to a stack of its own in the data
; segment, hands every register of the caller to ZubDiskServiceEntry in
; zub_disk_caller, and returns to the caller every register as that left
; them (the caller's FLAGS with the carry it chose).
zub_disk_service_entry:
        cmp     byte [cs:disk_handler_busy], 0
        je      .enter
        jmp     far [cs:zub_disk_chain]
.enter:
        mov     byte [cs:disk_handler_busy], 1
        push    ds
        push    es
        pushad
        mov     bp, sp                  ; the caller's frame
        mov     ds, [cs:code_data_segment]
        mov     [saved_ss], ss
        mov     [saved_sp], sp
        call    exchange_caller_registers
        mov     ax, ds
        mov     es, ax
        mov     ss, ax
        mov     esp, handler_stack_top
        cld
        call    dword ZubDiskServiceEntry
        mov     ss, [saved_ss]
        movzx   esp, word [saved_sp]
        mov     bp, sp
        call    exchange_caller_registers
        popad
        pop     es
        pop     ds
        mov     byte [cs:disk_handler_busy], 0
        iret

; The words of zub_disk_caller trade places with the caller's registers in
; its frame at SS:BP (DS the data segment): the caller's go in before the
; handler runs, the answers go out after (what the frame holds meanwhile
; is never read).
exchange_caller_registers:
        mov     bx, caller_frame_slots
        mov     di, zub_disk_caller
.next:
        movzx   si, byte [cs:bx]
        mov     ax, [bp+si]
        xchg    ax, [di]
        mov     [bp+si], ax
        inc     bx
        add     di, 2
        cmp     bx, caller_frame_slots + CALLER_REGISTERS
        jb      .next
        ret

        section .note.GNU-stack noalloc noexec nowrite progbits

; ---------------------------------------------------------------------------
        section .bss
        alignb  4
scratch_flags:    resw 1
saved_ss:         resw 1
saved_sp:         resw 1
zub_data_segment: resw 1
zub_disk_caller:  resw CALLER_REGISTERS
handler_stack:    resb 1024
handler_stack_top:
