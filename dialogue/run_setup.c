#include "dialogue/dialogue.h"

#include "platform/platform.h"
#include "settings/settings_file.h"
#include "settings/settings_record.h"

static const char all_colours[] = "ABCDEFGHIJKLMNOP";
static const char dark_colours[] = "ABCDEFGH";

static int save_default_configuration(void)
{
    unsigned i;

    for (i = 0; i < sizeof default_record; ++i)
        put_setting_byte(default_record[i]);
    if (close_settings_file() != 0) {
        console_write("Can't write QUELT.INI.\n");
        return -1;
    }
    console_write("Default configuration saved.\n");
    return 0;
}

/* Returns the lcd_mode byte: 1 for LCD, 0 for VIDEO. The choice of VGA is
   announced by two chirps before the modes are explained: that is how the
   program greets it, not a key rejected. */
static uint8_t ask_vga_mode(void)
{
    error_chirp();
    error_chirp();
    console_write("You selected the VGA display, which allows two screen modes:\n"
                  "    LCD -> Screen is drawn with LCD-like pixels\n"
                  "  VIDEO -> Normal mode, with non separed pixels\n"
                  "Please choose a mode. [L/V]\n");
    return ask_key("LV") == 'L' ? 1 : 0;
}

static uint8_t ask_yes_no_byte(const char *prompt)
{
    console_write(prompt);
    return yes_no_byte(ask_key("YN"));
}

static ColourIndex ask_colour(const char *prompt, bool full)
{
    console_write(prompt);
    show_colour_table(full);
    return colour_index(ask_key(full ? all_colours : dark_colours));
}

/* A TEXT display offers only the first eight colours for the 'black' pixels.
   The pair is asked again, 'white' first, until the two colours differ. */
static void ask_pixel_colours(bool vga, ColourIndex *white_pixels, ColourIndex *black_pixels)
{
    for (;;) {
        *white_pixels = ask_colour("\n\nChoose a colour for the 'white' pixels:\n", true);
        *black_pixels = ask_colour("\n\nChoose a colour for the 'black' pixels:\n", vga);
        if (*white_pixels != *black_pixels)
            return;
        console_write("\n\nERROR !!!\n'black' and 'white' pixels must have different colors.");
        error_chirp();
    }
}

/* Each answer goes to the stream as soon as it is given, except the pixel
   colours and lcd_mode, which follow once the colours are accepted. */
static int run_custom_questions(void)
{
    uint8_t display_answer;
    uint8_t lcd_mode = 0;
    ColourIndex white_pixels = 0;
    ColourIndex black_pixels = 0;

    console_write("Do you want a TEXT display or a VGA display ? [T/V]\n");
    display_answer = ask_key("TV");
    put_setting_byte(display_byte(display_answer));

    if (display_answer == 'V')
        lcd_mode = ask_vga_mode();

    put_setting_byte(ask_yes_no_byte("\nDo you want the beeper enabled ? [Y/N]"));
    put_setting_byte(ask_yes_no_byte("\n\nDo you want the audio tape sound enabled ? [Y/N]"));
    put_setting_byte(ask_colour("\n\nChoose a colour for the screen border:\n", true));

    ask_pixel_colours(display_answer == 'V', &white_pixels, &black_pixels);
    put_setting_byte(white_pixels);
    put_setting_byte(black_pixels);
    put_setting_byte(lcd_mode);

    return close_settings_file();
}

int run_setup(void)
{
    console_write("QUELTCFG 2.1.1 - set-up for QUELT\n\n");
    if (!open_settings_file()) {
        console_write("Can't create QUELT.INI.\n");
        return -1;
    }
    console_write("Do you want the original QUELT configuration ? [Y/N]\n"
                  "The default configuration is:\n"
                  "\n"
                  "            Display: TEXT\n"
                  "             Beeper: ENABLED\n"
                  "   Audio tape sound: ENABLED\n"
                  "             Border: BLUE\n"
                  "       White pixels: WHITE\n"
                  "       Black pixels: BLACK\n"
                  "\n");
    if (ask_key("YN") == 'Y')
        return save_default_configuration();
    return run_custom_questions();
}
