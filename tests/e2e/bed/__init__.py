"""The hermetic end-to-end bed: `from bed import Bed` inside a test that CTest runs through enter.py."""
from bed.bed import Bed, Service, Shell, wait_for

__all__ = ["Bed", "Service", "Shell", "wait_for"]
