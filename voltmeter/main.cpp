#include "voltmeter/voltmeter.h"

int main() { voltmeter::RunVoltmeter(); }
