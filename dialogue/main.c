#include "dialogue/dialogue.h"
#include "platform/platform.h"

int main(void)
{
    start_platform();
    end_process(run_setup());
}
