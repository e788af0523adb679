/* Sorting: a recursive quicksort of signed words and an insertion sort of halfwords, folded into
   one checksum that also records whether both came out in order. */
#include <stdint.h>

#define SORT_WORDS 400
#define SORT_HALVES 120

static int32_t sort_words[SORT_WORDS];
static uint16_t sort_halves[SORT_HALVES];

static uint32_t sort_next(uint32_t* x) {
    *x = *x * 1664525u + 1013904223u;
    return *x;
}

static void quicksort(int32_t* a, int lo, int hi) {
    while (lo < hi) {
        const int32_t pivot = a[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) i++;
            while (a[j] > pivot) j--;
            if (i <= j) {
                const int32_t t = a[i];
                a[i] = a[j];
                a[j] = t;
                i++;
                j--;
            }
        }
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

static void insertion_sort(uint16_t* a, int n) {
    for (int i = 1; i < n; i++) {
        const uint16_t v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = v;
    }
}

int main(void) {
    uint32_t x = 2024;
    for (int i = 0; i < SORT_WORDS; i++) sort_words[i] = (int32_t)sort_next(&x);
    for (int i = 0; i < SORT_HALVES; i++) sort_halves[i] = (uint16_t)(sort_next(&x) >> 13);
    quicksort(sort_words, 0, SORT_WORDS - 1);
    insertion_sort(sort_halves, SORT_HALVES);
    uint32_t h = 0;
    int ordered = 1;
    for (int i = 0; i < SORT_WORDS; i++) {
        h = h * 31u + (uint32_t)sort_words[i];
        if (i > 0 && sort_words[i - 1] > sort_words[i]) ordered = 0;
    }
    for (int i = 0; i < SORT_HALVES; i++) {
        h = h * 33u ^ sort_halves[i];
        if (i > 0 && sort_halves[i - 1] > sort_halves[i]) ordered = 0;
    }
    return (int)(h ^ (uint32_t)ordered);
}
