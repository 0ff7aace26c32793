/* A resource library for the loader's tests: the string table {7: "Hi", 9: "Ok"} as an image, and nothing
   else. */
__attribute__((visibility("default"))) const unsigned char VexaStringTable[] = {
    'V', 'X', 'S', '1', 2, 0, 0, 0,
    7, 0, 0, 0, 2, 0, 0, 0, 'H', 0, 'i', 0,
    9, 0, 0, 0, 2, 0, 0, 0, 'O', 0, 'k', 0};
