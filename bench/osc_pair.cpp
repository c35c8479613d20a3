// The colour link as a user would build it from an OSC library (liblo), in the shape of
// bare_pair, for the end-to-end benchmarks:
//   osc_pair server GROUP PORT [FPS]  paints (x % 255, y % 255, 127) from the pointer and
//                                     sends it as the OSC message "/colour iii" to the
//                                     group every frame (TTL 1);
//   osc_pair client GROUP PORT [FPS]  joins the group, dispatches every message waiting in
//                                     each frame without blocking, paints the last colour
//                                     and prints it as one line ("got R G B").
// FPS caps the frame rate as in bare_pair. Both end on Escape, or by themselves after five
// minutes.
#include <GL/freeglut.h>
#include <lo/lo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool server = false;
lo_address target = nullptr;  // server: the group
lo_server receiver = nullptr;  // client: the group's membership and port
int mouseX = 0, mouseY = 0;
float colour[3] = {200 / 255.0f, 200 / 255.0f, 200 / 255.0f};
int32_t last[3];
bool got = false;
int frameMillis = 0;  // 0: no cap
int frameStart = 0;
bool waited = false;

void display() {
  glClearColor(colour[0], colour[1], colour[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
}

void paint(const int32_t record[3]) {
  for (int i = 0; i < 3; ++i) colour[i] = record[i] / 255.0f;
}

int onColour(const char*, const char*, lo_arg** argv, int, lo_message, void*) {
  for (int i = 0; i < 3; ++i) last[i] = argv[i]->i;
  got = true;
  return 0;
}

void idle() {
  const int now = glutGet(GLUT_ELAPSED_TIME);
  if (now > 300000) std::exit(0);
  if (frameMillis > 0 && !waited) {
    const int left = frameStart + frameMillis - now;
    if (left > 0) {
      const timespec pause = {0, left * 1000000L};
      nanosleep(&pause, nullptr);
    }
    waited = true;
    return;
  }
  waited = false;
  frameStart = glutGet(GLUT_ELAPSED_TIME);
  if (server) {
    const int32_t record[3] = {mouseX % 255, mouseY % 255, 127};
    paint(record);
    lo_send(target, "/colour", "iii", record[0], record[1], record[2]);
  } else {
    got = false;
    while (lo_server_recv_noblock(receiver, 0) > 0) {
    }
    if (got) {
      paint(last);
      std::printf("got %d %d %d\n", last[0], last[1], last[2]);
    }
  }
  glutPostRedisplay();
}

void motion(int x, int y) {
  mouseX = x;
  mouseY = y;
}

void keyboard(unsigned char key, int, int) {
  if (key == 27) std::exit(0);
}

void onError(int number, const char* message, const char* where) {
  std::fprintf(stderr, "osc_pair: liblo error %d: %s (%s)\n", number, message, where ? where : "");
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  if (argc != 4 && argc != 5) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const int fps = argc == 5 ? std::atoi(argv[4]) : 0;
  if (fps > 0) frameMillis = 1000 / fps;
  server = std::strcmp(argv[1], "server") == 0;
  if (server) {
    target = lo_address_new(argv[2], argv[3]);
    if (target == nullptr) return 1;
    lo_address_set_ttl(target, 1);
  } else {
    receiver = lo_server_new_multicast(argv[2], argv[3], onError);
    if (receiver == nullptr) return 1;
    lo_server_add_method(receiver, "/colour", "iii", onColour, nullptr);
  }

  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
  glutInitWindowSize(500, 300);
  glutCreateWindow("");
  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutPassiveMotionFunc(motion);
  glutMotionFunc(motion);
  glutKeyboardFunc(keyboard);
  glutMainLoop();
  return 0;
}
