#include "settings/settings_file.h"

#include "platform/platform.h"
#include "settings/settings_record.h"

namespace {

// The record stays in the buffer until the close, which stores it whole in
// one platform operation: the file has the old settings or the new ones.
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

// A record that did not fit is no record: the earlier settings stay.
int close_settings_file()
{
    const int handle = stream.handle;
    stream.handle = -1;
    if (stream.overflowed) {
        file_close_unchanged(handle);
        return -1;
    }
    return file_store_and_close(handle, stream.buffer, stream.length);
}
