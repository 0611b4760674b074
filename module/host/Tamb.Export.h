#pragma once
// Symbol visibility of the host library. Everything is visible by default on
// Linux; the macro marks what the module may rely on.
#define TAMB_API __attribute__((visibility("default")))
