#include "dialogue/dialogue.h"
#include "platform/platform.h"

int main()
{
    start_platform();
    end_process(run_setup());
}
