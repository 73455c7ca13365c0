#include "platform/ShellOpen.h"

uint32_t ShellOpen(std::u16string_view) {
    return 31;
}
