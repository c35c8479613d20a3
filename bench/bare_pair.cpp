// A bare colour link for the end-to-end benchmarks, written as a careful C programmer would:
//   bare_pair server GROUP PORT [FPS]  paints (x % 255, y % 255, 127) from the pointer and
//                                      sends it as a 16-byte record to the group every
//                                      frame (TTL 1);
//   bare_pair client GROUP PORT [FPS]  drains its socket every frame, paints the last record
//                                      and prints it as one line ("got R G B").
// FPS caps the frame rate (0 or none: as fast as it goes): the frame sleeps out the rest of
// its time, then lets GLUT deliver the input that came meanwhile before it works. Both end
// on Escape, or by themselves after five minutes.
#include <GL/freeglut.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int fd = -1;
bool server = false;
sockaddr_in group{};
int mouseX = 0, mouseY = 0;
float colour[3] = {200 / 255.0f, 200 / 255.0f, 200 / 255.0f};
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
    const int32_t record[4] = {mouseX % 255, mouseY % 255, 127, 0};
    paint(record);
    sendto(fd, record, sizeof record, 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
  } else {
    int32_t record[4], last[4];
    bool got = false;
    while (recv(fd, record, sizeof record, MSG_DONTWAIT) > 0) {
      std::memcpy(last, record, sizeof last);
      got = true;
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

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  if (argc != 4 && argc != 5) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const int fps = argc == 5 ? std::atoi(argv[4]) : 0;
  if (fps > 0) frameMillis = 1000 / fps;
  server = std::strcmp(argv[1], "server") == 0;
  group.sin_family = AF_INET;
  group.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[3])));
  group.sin_addr.s_addr = inet_addr(argv[2]);

  fd = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = group.sin_port;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return 1;
  if (server) {
    const int ttl = 1;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  } else {
    ip_mreq join{};
    join.imr_multiaddr = group.sin_addr;
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) return 1;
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
