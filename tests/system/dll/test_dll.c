/* A library for the DLL-call tests: functions of 0 to 10 integer parameters whose results show
   every argument in its place, and one of sixteen for calls with an argument array. */
#define EXPORT __attribute__((visibility("default")))

static int calls = 0;

EXPORT int Answer(void) { return 42; }
EXPORT int CallCount(void) { return ++calls; }
EXPORT int Negate(int a) { return -a; }

/* Sum of argument i times (i + 1): swapping any two different arguments changes the result. */
EXPORT int Weighted2(int a, int b) { return a + 2 * b; }
EXPORT int Weighted3(int a, int b, int c) { return a + 2 * b + 3 * c; }
EXPORT int Weighted4(int a, int b, int c, int d) { return a + 2 * b + 3 * c + 4 * d; }
EXPORT int Weighted5(int a, int b, int c, int d, int e) { return a + 2 * b + 3 * c + 4 * d + 5 * e; }
EXPORT int Weighted6(int a, int b, int c, int d, int e, int f) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f;
}
EXPORT int Weighted7(int a, int b, int c, int d, int e, int f, int g) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g;
}
EXPORT int Weighted8(int a, int b, int c, int d, int e, int f, int g, int h) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}
EXPORT int Weighted9(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i;
}
EXPORT int Weighted10(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) {
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}
EXPORT int Weighted16(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
                      int a11, int a12, int a13, int a14, int a15, int a16) {
    return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 + 10 * a10 +
           11 * a11 + 12 * a12 + 13 * a13 + 14 * a14 + 15 * a15 + 16 * a16;
}
