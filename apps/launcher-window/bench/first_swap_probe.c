/* Loaded into a program under test (LD_PRELOAD): at the first picture the
   program shows, whether by a swap or by copying part of its back buffer,
   it waits until the X server has taken it, writes the monotonic clock in
   nanoseconds as one line to the file named by TOVIK_FIRST_FRAME_FILE (a
   pipe the benchmark reads) and ends the program. Both ways of showing go
   through GLFW, which the programs link dynamically, so wrapping GLFW's
   calls catches them without touching the programs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct GLFWwindow GLFWwindow;
typedef void (*GLFWglproc)(void);
typedef void (*CopySubBuffer)(void*, unsigned long, int, int, int, int);

static CopySubBuffer real_copy;

static void shown(void) {
  /* The picture is on the screen once the server has handled the request. */
  void* (*display)(void) = (void* (*)(void))dlsym(RTLD_DEFAULT, "glfwGetX11Display");
  int (*sync)(void*, int) = (int (*)(void*, int))dlsym(RTLD_DEFAULT, "XSync");
  if (display != NULL && sync != NULL && display() != NULL) sync(display(), 0);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* path = getenv("TOVIK_FIRST_FRAME_FILE");
  if (path != NULL) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      char line[32];
      const int n = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
      if (write(fd, line, (size_t)n) != n) _exit(3);
      close(fd);
    }
  }
  _exit(0);
}

void glfwSwapBuffers(GLFWwindow* window) {
  void (*real)(GLFWwindow*) = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
  real(window);
  shown();
}

static void copy_sub_buffer(void* display, unsigned long drawable, int x, int y, int width, int height) {
  real_copy(display, drawable, x, y, width, height);
  shown();
}

GLFWglproc glfwGetProcAddress(const char* name) {
  GLFWglproc (*real)(const char*) = (GLFWglproc(*)(const char*))dlsym(RTLD_NEXT, "glfwGetProcAddress");
  GLFWglproc found = real(name);
  if (found != NULL && strcmp(name, "glXCopySubBufferMESA") == 0) {
    real_copy = (CopySubBuffer)found;
    return (GLFWglproc)copy_sub_buffer;
  }
  return found;
}
