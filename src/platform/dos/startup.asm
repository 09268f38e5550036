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

; void zub_far_interrupt(std::uint32_t vector, RealRegisters* r): the same
; through a far call of the handler at vector (segment:offset), as the
; interrupt would reach it.
        global  zub_far_interrupt
zub_far_interrupt:
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     eax, [esp+20]
        mov     [scratch_vector], eax
        mov     ebp, [esp+24]
        call    load_registers
        push    ebp
        pushf
        call    far [scratch_vector]
        pushf
        pop     word [scratch_flags]
        pop     ebp
        call    store_registers
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        o32 ret

; RealRegisters at SS:EBP: ax bx cx dx si di es flags (16 bits each).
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

; Called with the data segment in DS again; ES is set back to it.
store_registers:
        mov     [ebp+0], ax
        mov     [ebp+2], bx
        mov     [ebp+4], cx
        mov     [ebp+6], dx
        mov     [ebp+8], si
        mov     [ebp+10], di
        mov     ax, es
        mov     [ebp+12], ax
        mov     ax, [scratch_flags]
        mov     [ebp+14], ax
        mov     ax, ds
        mov     es, ax
        cld
        ret

; ---------------------------------------------------------------------------
; The program's handler on interrupt 13h. Whoever calls it (the program,
; DOS, a resident program), it switches to a stack of its own in the data
; segment, hands the registers to ZubDiskServiceEntry and returns them with
; the carry the handler chose.
zub_disk_service_entry:
        cmp     byte [cs:disk_handler_busy], 0
        je      .enter
        jmp     far [cs:zub_disk_chain]
.enter:
        mov     byte [cs:disk_handler_busy], 1
        push    ds
        push    es
        pushad
        mov     bp, sp                  ; the caller's frame: pushad, es, ds, ip, cs, flags
        mov     di, ss
        mov     ds, [cs:code_data_segment]
        mov     [saved_ss], di
        mov     [saved_sp], bp
        mov     [entry_registers+0], ax
        mov     [entry_registers+2], bx
        mov     [entry_registers+4], cx
        mov     [entry_registers+6], dx
        mov     ax, [ss:bp+32]          ; the caller's ES
        mov     [entry_registers+12], ax
        mov     ax, [ss:bp+40]          ; the caller's FLAGS
        mov     [entry_registers+14], ax
        mov     ax, ds
        mov     es, ax
        mov     ss, ax
        mov     esp, handler_stack_top
        cld
        push    dword entry_registers
        call    dword ZubDiskServiceEntry
        add     esp, 4
        mov     ss, [saved_ss]
        movzx   esp, word [saved_sp]
        mov     bp, sp
        mov     ax, [entry_registers+0]
        mov     [ss:bp+28], ax          ; pushad's AX slot
        mov     ax, [entry_registers+2]
        mov     [ss:bp+16], ax          ; BX
        mov     ax, [entry_registers+4]
        mov     [ss:bp+24], ax          ; CX
        mov     ax, [entry_registers+6]
        mov     [ss:bp+20], ax          ; DX
        mov     ax, [entry_registers+12]
        mov     [ss:bp+32], ax          ; ES
        mov     ax, [entry_registers+14]
        and     ax, 1
        and     word [ss:bp+40], 0FFFEh
        or      [ss:bp+40], ax          ; the carry goes back in the caller's FLAGS
        popad
        pop     es
        pop     ds
        mov     byte [cs:disk_handler_busy], 0
        iret

        section .note.GNU-stack noalloc noexec nowrite progbits

; ---------------------------------------------------------------------------
        section .bss
        alignb  4
scratch_vector:   resd 1
scratch_flags:    resw 1
saved_ss:         resw 1
saved_sp:         resw 1
zub_data_segment: resw 1
entry_registers:  resw 8
handler_stack:    resb 1024
handler_stack_top:
