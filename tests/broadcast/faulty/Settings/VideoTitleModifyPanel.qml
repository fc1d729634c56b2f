// A panel that only inherits its setup method.
RoutingBase {}
