// The helper lives in tests/support/; this path stays for the tests that still name it.
#pragma once

#include "../support/fresh_process.h"
