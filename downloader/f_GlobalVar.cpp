#include "f_GlobalVar.h"

namespace {
std::unique_ptr<TLogger>& loggerSlot() {
    static std::unique_ptr<TLogger> logger;
    return logger;
}
} // namespace

TLogger* GlobalLogger() {
    return loggerSlot().get();
}

void InitGlobalLogger(const QString& ALogDir) {
    loggerSlot() = std::make_unique<TLogger>(ALogDir);
}
