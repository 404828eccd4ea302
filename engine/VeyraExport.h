#pragma once

// Marks the symbols that libVeyra exports; everything else stays hidden.
#define VEYRA_API __attribute__((visibility("default")))
