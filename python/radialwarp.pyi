# SPDX-License-Identifier: Apache-2.0
"""radialWarp from Python: the commands' renders, image readers and writers, and fits on NumPy
arrays (see docs/python.md)."""

from types import SimpleNamespace
from typing import Optional, Tuple, Union

import numpy
import numpy.typing

__version__: str

ArrayLike = numpy.typing.ArrayLike

def warp_radius(r: ArrayLike, a: ArrayLike, b: ArrayLike) -> Union[float, numpy.ndarray]:
    """R = r + a*r**2 + b*r**3 in double, element by element."""

def fit_pairs(pairs: ArrayLike, *, size: Optional[Tuple[int, int]] = None) -> SimpleNamespace:
    """radialwarp-fit --pairs: the node's coefficients from (N, 4) rows u v u' v'."""

def invert(first_order: float, second_order: float, *, range: Optional[float] = None,
           size: Optional[Tuple[int, int]] = None) -> SimpleNamespace:
    """radialwarp-fit --invert: the node that best undoes the warp."""
