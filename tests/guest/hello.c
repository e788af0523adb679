/* The smallest guest program: proves the guest toolchain path end to end. */
static const char message[] = "hello";

int main(void) {
    int sum = 0;
    for (int i = 0; message[i] != 0; i++) sum += message[i];
    return sum;
}
