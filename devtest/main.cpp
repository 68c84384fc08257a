#include "devtest/devtest.h"

int main() { devtest::RunDevTest(); }
