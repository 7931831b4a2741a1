#include "core/base/logger.h"

#include <cstdio>

// PROVISIONAL: prints to nothing until the real logger lands.
Logger GlobalLogger;
Logger::Logger() = default;
Logger::~Logger() = default;
int Logger::Start() { return 0; }
int Logger::Log(int, const char*, ...) { return 0; }
void Logger::Stop() {}
void LogError(const char*, ...) {}
void LogInfo(const char*, ...) {}
