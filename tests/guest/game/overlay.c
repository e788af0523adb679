/* The game's overlay: loaded from the disc above the game's text and called every frame. It
   reads the game's state and calls back into the game. */
typedef unsigned int uint32_t;
typedef short int16_t;
typedef unsigned short uint16_t;

typedef struct Cell {
    uint32_t seed;
    int16_t x, y;
    uint16_t colour, age;
} Cell;

typedef struct OverlayArgs {
    uint32_t frame;
    uint32_t buttons;
    Cell* cells;
    uint32_t (*mix)(uint32_t a, uint32_t b);
} OverlayArgs;

__attribute__((section(".text.start"))) uint32_t _start(OverlayArgs* args) {
    uint32_t sum = args->frame;
    /* Past the frames the tests compare it works harder, as busy code the program's autocapture
       takes for compiling while it runs interpreted. */
    const uint32_t rounds = args->frame < 620u ? 16u : 256u;
    for (uint32_t i = 0; i < rounds; i++) {
        const Cell* c = &args->cells[(args->frame + i * 37u) & 1023u];
        sum = args->mix(sum, c->seed ^ c->age);
    }
    return sum ^ args->buttons;
}
