# The POSIX program's terminal keys.
target_sources(queltcfg PRIVATE
  platform/posix/terminal_keys.cpp)
