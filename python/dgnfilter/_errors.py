"""The exceptions of dgnfilter: each one's text is the sentence dgnrender writes."""


class Error(Exception):
    """Every failure of dgnfilter derives from this class."""


class FormatError(Error, ValueError):
    """The input is not a design file, is damaged (it ends early, inside an
    element or without its end-of-design marker), or holds a drawing that the
    format asked for cannot hold."""


class FileError(Error, OSError):
    """A file that cannot be opened, read or written: ``errno`` is the
    system's error number when one is known, ``filename`` the file."""

    def __init__(self, errno, sentence, filename):
        super().__init__(errno, sentence, filename)
        self.sentence = sentence

    def __str__(self):
        return self.sentence


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out, or the picture asked for is larger than the raster
    kernel's bitmap limit."""
