/* The default network file, copied into the executable at build time when the
   build names one (ZELUN_EMBEDDED_NETWORK_FILE); otherwise an empty block. */

#if defined(__APPLE__)
#define SYMBOL(name) _##name
        .const_data
#else
#define SYMBOL(name) name
        .section .rodata
#endif

        .globl SYMBOL(zelun_embedded_network)
        .globl SYMBOL(zelun_embedded_network_size)
        .balign 64
SYMBOL(zelun_embedded_network):
#if defined(ZELUN_EMBEDDED_NETWORK_FILE)
        .incbin ZELUN_EMBEDDED_NETWORK_FILE
#endif
zelun_embedded_network_end:
        .byte 0
        .balign 8
SYMBOL(zelun_embedded_network_size):
        .quad zelun_embedded_network_end - SYMBOL(zelun_embedded_network)

#if defined(__ELF__)
        .section .note.GNU-stack,"",%progbits
#endif
