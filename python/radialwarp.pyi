# SPDX-License-Identifier: Apache-2.0
"""radialWarp from Python: the radialwarp-render and radialwarp-fit commands' renders, image
readers and writers, and fits, on NumPy arrays (see docs/python.md). Errors are ValueError (a bad
argument), OSError (a file) or RuntimeError (the module or the host), with the commands' one-line
messages."""

import os
from types import SimpleNamespace
from typing import Any, Callable, Dict, Mapping, Optional, Tuple, Union

import numpy
import numpy.typing

__version__: str

Path = Union[str, os.PathLike]
#: None (the command's default), "checker", "uv", an image file's path, or an image array.
Texture = Union[None, str, os.PathLike, numpy.ndarray]
Progress = Callable[[int, int], Any]

class Result(SimpleNamespace):
    """The figures of a radialwarp-fit run, with the fields and nesting of its --json output."""

    def __getitem__(self, key: str) -> Any: ...
    def to_dict(self) -> Dict[str, Any]: ...

def render(
    texture: Texture = None,
    *,
    first_order: Optional[float] = None,
    second_order: Optional[float] = None,
    work: Optional[bool] = None,
    fill: Optional[Tuple[float, float, float]] = None,
    fill_texture: Texture = None,
    filter: Optional[str] = None,
    samples: Optional[int] = None,
    size: Optional[Tuple[int, int]] = None,
    overscan: Union[None, float, str] = None,
    inverse: bool = False,
    alpha: Optional[bool] = None,
    texture_colorspace: Optional[str] = None,
    layer: Optional[str] = None,
    canvas: Optional[str] = None,
    windows: Optional[str] = None,
    threads: int = 0,
    module: Optional[Path] = None,
    progress: Optional[Progress] = None,
    quiet: bool = False,
) -> numpy.ndarray:
    """radialwarp-render of a texture: float32 (height, width, 3), or 4 with alpha."""

def render_scene(
    scene: Union[str, os.PathLike],
    *,
    samples: Optional[int] = None,
    size: Optional[Tuple[int, int]] = None,
    overscan: Union[None, float, str] = None,
    alpha: Optional[bool] = None,
    threads: int = 0,
    module: Optional[Path] = None,
    progress: Optional[Progress] = None,
    quiet: bool = False,
) -> numpy.ndarray:
    """radialwarp-render --scene: a scene's text (str) or file (a path)."""

def st_map(
    *,
    first_order: Optional[float] = None,
    second_order: Optional[float] = None,
    inverse: bool = False,
    size: Optional[Tuple[int, int]] = None,
    overscan: Union[None, float, str] = None,
    canvas: Optional[str] = None,
    samples: Optional[int] = None,
    threads: int = 0,
    module: Optional[Path] = None,
    quiet: bool = False,
) -> numpy.ndarray:
    """radialwarp-render --texture uv: the warp's ST map, float32 (height, width, 3)."""

def read_image(path: Path, *, colorspace: str = "auto", alpha: bool = True,
               layer: str = "") -> numpy.ndarray:
    """The command's texture reader: float32 linear light, colour premultiplied by alpha."""

def read_metadata(path: Path) -> Dict[str, Any]:
    """{"pixel_aspect": float, "attributes": {name: str or bytes}}."""

def write_image(path: Path, array: numpy.typing.ArrayLike, *, depth: Optional[str] = None,
                colorspace: str = "auto", data: bool = False,
                metadata: Optional[Mapping[str, str]] = None, threads: int = 0) -> None:
    """The command's output writer; nothing is left on failure."""

def fit_pairs(pairs: numpy.typing.ArrayLike, *, size: Optional[Tuple[int, int]] = None,
              canvas: Optional[str] = None) -> Result:
    """radialwarp-fit --pairs: the node's coefficients from (N, 4) rows u v u' v'."""

def fit_lens(maker: str, model: str, *, focal: float, size: Tuple[int, int],
             camera: Optional[Tuple[str, str]] = None, crop_factor: Optional[float] = None,
             canvas: Optional[str] = None, distance: Optional[float] = None) -> Result:
    """radialwarp-fit --lens: the node fitted to a lens of the lensfun database, both ways."""

def invert(first_order: float, second_order: float, *, range: Optional[float] = None,
           size: Optional[Tuple[int, int]] = None) -> Result:
    """radialwarp-fit --invert: the node that best undoes the warp."""

def warp_radius(r: numpy.typing.ArrayLike, a: numpy.typing.ArrayLike,
                b: numpy.typing.ArrayLike) -> Union[float, numpy.ndarray]:
    """R = r + a*r**2 + b*r**3 in double, element by element."""
