#pragma once

// Marks the symbols that libPicbase exports; everything else stays hidden.
#define PICBASE_API __attribute__((visibility("default")))
