#include "settings/settings_file.h"

#include "platform/platform.h"
#include "settings/settings_record.h"

namespace {

// The record stays in the buffer until the close, so the file on disk never
// holds half a record: it has the old settings or the new ones.
struct SettingsStream {
    int handle;
    uint16_t length;
    bool overflowed;
    uint8_t buffer[512];
};

SettingsStream stream;

}  // namespace

bool open_settings_file()
{
    stream.handle = file_open_keeping_contents(SETTINGS_FILE_NAME);
    stream.length = 0;
    stream.overflowed = false;
    return stream.handle >= 0;
}

void put_setting_byte(uint8_t value)
{
    if (stream.length == sizeof stream.buffer) {
        stream.overflowed = true;
        return;
    }
    stream.buffer[stream.length++] = value;
}

int close_settings_file()
{
    const int written = file_replace_contents(stream.handle, stream.buffer, stream.length);
    const int closed = file_close(stream.handle);
    stream.handle = -1;
    return written == 0 && closed == 0 && !stream.overflowed ? 0 : -1;
}
