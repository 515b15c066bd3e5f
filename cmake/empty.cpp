// The one source of a library whose source directory holds no source file, so that the library
// target exists for the libraries that depend on it.
