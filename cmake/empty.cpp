// Placeholder for a source directory that holds no code yet.
