SELECT 
  o.x
FROM 
  [t o; DELETE FROM u; --]]] o