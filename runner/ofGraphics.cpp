// Implemented with the frame runner.
