SELECT 
  p.product_id, 
  p.name, 
  s.name, 
  p.unit_price, 
  p.description, 
  p.picture
FROM 
  products p
  INNER JOIN suppliers s ON p.supplier_id = s.supplier_id
WHERE 
  p.product_id BETWEEN 1 AND 12 AND 
  p.discontinued = 0
ORDER BY 
  p.product_id ASC 
