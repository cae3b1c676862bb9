# The POSIX program's terminal keys and its handling of signals.
target_sources(queltcfg PRIVATE
  platform/posix/signals.cpp
  platform/posix/terminal_keys.cpp)
