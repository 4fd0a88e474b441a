/* Start-up code of BOXKIT.COM, linked first at offset 100h.
 *
 * DOS enters a .COM with CS = DS = ES = SS at the program segment prefix and SP near the top
 * of the 64 KB segment. The code compiled with -m16 is 32-bit code with operand-size
 * prefixes: it addresses through 32-bit offsets, so the segment limits are raised to 4 GB
 * once ("big real mode") by loading a flat data descriptor into DS, ES, FS and GS during a
 * brief switch to protected mode. Back in real mode the segment registers take their usual
 * values again and keep the raised limits. SS and CS keep 64 KB limits and 16-bit stacks.
 *
 * Under a virtual-8086 monitor the switch cannot be made: the program prints one line and
 * exits with code 5 (exitRealModeNeeded in driver.cpp).
 */
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    xorl %ebp, %ebp

    /* PE set while DOS runs us means a virtual-8086 monitor is in charge. */
    smsw %ax
    testb $1, %al
    jnz .Lv86

    cli
    xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    addl $gdt, %eax
    movl %eax, gdtr + 2
    lgdtl gdtr
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp .Lprotected
.Lprotected:
    movw $8, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %fs
    movw %bx, %gs
    andb $0xFE, %al
    movl %eax, %cr0
    jmp .Lreal
.Lreal:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    sti

    /* DOS does not clear the bss. */
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    addr32 rep stosb

    movl $__init_array_start, %esi
.Linit:
    cmpl $__init_array_end, %esi
    jae .Lmain
    pushl %esi
    calll *(%esi)
    popl %esi
    addl $4, %esi
    jmp .Linit

.Lmain:
    calll main
    movb $0x4C, %ah
    int $0x21

.Lv86:
    movw $v86Message, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C05, %ax
    int $0x21

    .section .data
    .p2align 3
gdt:
    .quad 0
    /* Selector 8: base 0, limit FFFFFh in 4 KB pages, present, writable data, 16-bit. */
    .byte 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0x8F, 0x00
gdtr:
    .word 15
    .long 0
v86Message:
    .ascii "BOXKIT: needs real mode; this DOS runs in virtual-8086 mode (remove the memory manager)\r\n$"
    .section .note.GNU-stack,"",@progbits
