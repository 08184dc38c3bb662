#include "app/process_shell.h"

int main(int argc, char** argv) {
    return pv::engine::run_process_shell(argc, argv);
}
