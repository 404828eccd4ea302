#pragma once

// Marks what the VyPlatform shared library exports; everything else is hidden.
#define VYPLATFORM_API __attribute__((visibility("default")))
