// The platform runtime has no code of its own: it is the platform libraries linked whole (see
// CMakeLists.txt).
