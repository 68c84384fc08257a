// A handler that no signal may run: what the safety check must refuse.
#include <cstdio>

void UnsafeHandler(int sig) { std::printf("signal %d\n", sig); }
