/* Decodes one MDEC stream the way movie players do: the command words go in by DMA channel 0
   and the pixels come back by DMA channel 1, both in block mode, while the program waits for
   the channels to finish. The host places the stream at MDEC_IN (a count, then the words) and
   the expected output size at MDEC_OUT_WORDS; the pixels land at MDEC_OUT. Returns 0, or a
   negative code naming what did not finish. */
#define MDEC_DATA (*(volatile unsigned int*)0x1F801820u)
#define MDEC_CTRL (*(volatile unsigned int*)0x1F801824u)
#define DPCR (*(volatile unsigned int*)0x1F8010F0u)
#define DMA_MADR(ch) (*(volatile unsigned int*)(0x1F801080u + 0x10u * (ch)))
#define DMA_BCR(ch) (*(volatile unsigned int*)(0x1F801084u + 0x10u * (ch)))
#define DMA_CHCR(ch) (*(volatile unsigned int*)(0x1F801088u + 0x10u * (ch)))

#define MDEC_IN 0x80140000u
#define MDEC_OUT_WORDS 0x8013FFFCu
#define MDEC_OUT 0x80160000u
#define CHCR_BUSY 0x01000000u
#define SPIN_LIMIT 2000000

static int wait_channel(int ch) {
    int n = 0;
    while (DMA_CHCR(ch) & CHCR_BUSY)
        if (++n > SPIN_LIMIT) return -1 - ch;
    return 0;
}

int main(void) {
    const unsigned int count = *(volatile unsigned int*)MDEC_IN;
    const unsigned int out_words = *(volatile unsigned int*)MDEC_OUT_WORDS;
    MDEC_CTRL = 0x80000000u; /* reset */
    MDEC_CTRL = 0x60000000u; /* DMA in and out enabled */
    DPCR = DPCR | 0x00000088u; /* channels 0 and 1 */

    DMA_MADR(1) = MDEC_OUT;
    DMA_BCR(1) = (out_words << 16) | 1u;
    DMA_CHCR(1) = 0x01000200u; /* from the device, block mode */

    DMA_MADR(0) = MDEC_IN + 4;
    DMA_BCR(0) = (count << 16) | 1u;
    DMA_CHCR(0) = 0x01000201u; /* to the device, block mode */

    int status = wait_channel(0);
    if (status) return status;
    return wait_channel(1);
}
