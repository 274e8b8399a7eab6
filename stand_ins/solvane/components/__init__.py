"""Data models of the solver: geometries, media, grids, sources, monitors and simulations."""
