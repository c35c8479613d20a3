// The least a GLUT program does to show the window colourlink shows: a 500 by 300 window
// with the same display mode and an empty title, cleared to (200, 200, 200) every frame.
// The start-up benchmark compares the program against it. Ends on Escape, or by itself
// after two minutes.
#include <GL/freeglut.h>

#include <cstdlib>

namespace {

void display() {
  glClearColor(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
}

void idle() {
  if (glutGet(GLUT_ELAPSED_TIME) > 120000) std::exit(0);
  glutPostRedisplay();
}

void keyboard(unsigned char key, int, int) {
  if (key == 27) std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
  glutInitWindowSize(500, 300);
  glutCreateWindow("");
  glutDisplayFunc(display);
  glutIdleFunc(idle);
  glutKeyboardFunc(keyboard);
  glutMainLoop();
  return 0;
}
