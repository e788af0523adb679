/* A boot executable for the project-file tests: code plus a table large enough that the
 * payload (three 2 KiB sectors) is not a whole number of 4 KiB pages. */
static const unsigned table[1100] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89};

int main(void) {
    unsigned sum = 0;
    for (int i = 0; i < 1100; i++) sum += table[i] * (unsigned)i;
    return (int)sum;
}
