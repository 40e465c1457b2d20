"""The report as MODEVIEW must write it, for the native and DOS tests."""

HEAD = (b"Modeview V1.0\r\n"
        b"Your BIOS shows the following\r\n"
        b"text mode attributes:\r\n"
        b"\r\n")


def report(mode, cols, rows, base):
    return HEAD + (f"     Video mode: {mode}\r\n"
                   f"        Columns: {cols}\r\n"
                   f"           Rows: {rows}\r\n"
                   f"    Screen Base: {base}\r\n").encode()


MODE3 = report(3, 80, 25, "$B800")
