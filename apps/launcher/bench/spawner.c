/* The least a shell can do: start argv[1] with the remaining arguments and
   this environment, and end without waiting for it. The shell's start is
   measured against this. It spawns the way the shell does (posix_spawn,
   which the C library runs as a clone that shares memory until the exec),
   so both pay the same for the spawn itself; it only leaves out what the
   shell must do around it: the folder's files, the working folder, the
   environment and closing inherited descriptors. */
#include <spawn.h>
#include <sys/types.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t pid;
  return posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) == 0 ? 0 : 1;
}
